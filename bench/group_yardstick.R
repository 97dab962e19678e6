# The yardstick for marquelin-fit --group: R's ordinal::clmm fits the
# equal-variance group model with a random criteria shift (and a random d')
# as a cumulative probit mixed model, rating ~ signal + (1 + signal | participant)
# with the counts as weights. Simulated studies of P participants x 120
# trials (60 noise, 60 signal), 6 categories, are fitted by both; the script
# prints the marginal log-likelihoods, the estimates side by side and the
# processor time of each (marquelin-fit's includes its profile intervals and
# likelihood-ratio tests, which clmm does not compute). Then the convergence
# of the unequal-variance model's log-likelihood as the quadrature nodes rise.
# Usage: Rscript group_yardstick.R MARQUELIN_FIT [OUTDIR]
suppressPackageStartupMessages(library(ordinal))
args <- commandArgs(trailingOnly = TRUE)
fit_program <- args[1]
out <- if (length(args) > 1) args[2] else tempdir()
gam <- c(-0.8, -0.2, 0.3, 0.8, 1.4)

simulate <- function(P, seed, sd_d = 0.4, sd_c = 0.3, d = 1.2, lnR = 0, sd_lnR = 0) {
  set.seed(seed)
  rows <- vector("list", P)
  for (i in 1:P) {
    di <- d + rnorm(1, 0, sd_d); ci <- gam + rnorm(1, 0, sd_c); Ri <- exp(lnR + rnorm(1, 0, sd_lnR))
    rn <- findInterval(rnorm(60), ci) + 1
    rs <- findInterval(rnorm(60, di, Ri), ci) + 1
    rows[[i]] <- data.frame(participant = sprintf("P%03d", i), stimulus = rep(c("noise", "signal"), each = 6),
                            rating = rep(1:6, 2), count = c(tabulate(rn, 6), tabulate(rs, 6)))
  }
  do.call(rbind, rows)
}

marquelin <- function(study, models, random, nodes = 1) {
  csv <- file.path(out, "study.csv"); res <- file.path(out, "group.csv")
  write.csv(study, csv, row.names = FALSE, quote = FALSE)
  t <- system.time(system2(fit_program, c("--table", csv, "--group", "participant", "--models", models,
                                          "--random", random, "--quadrature", nodes, "--group-summary", res)))
  r <- read.csv(res, stringsAsFactors = FALSE)
  list(cpu = t[["user.child"]] + t[["sys.child"]], r = r,
       value = function(q, n) r$value[r$quantity == q & r$name == n])
}

clmm_fit <- function(study, formula, nAGQ = 1) {
  d <- study[study$count > 0, ]
  d$rating <- factor(d$rating, ordered = TRUE); d$signal <- as.numeric(d$stimulus == "signal")
  t <- system.time(f <- clmm(formula, weights = count, data = d, link = "probit", nAGQ = nAGQ))
  list(cpu = t[["user.self"]] + t[["sys.self"]], f = f)
}

compare <- function(label, study, random, formula, nodes = 1) {
  m <- marquelin(study, "ev", random, nodes)
  c <- clmm_fit(study, formula, nodes)
  f <- c$f
  ours <- c(m$value("estimate", "d_prime"), sapply(1:5, function(j) m$value("estimate", paste0("c", j))),
            m$value("sd", "criteria"))
  theirs <- c(f$beta[["signal"]], f$alpha, attr(VarCorr(f)$participant, "stddev")[["(Intercept)"]])
  names(ours) <- names(theirs) <- c("d_prime", paste0("c", 1:5), "sd_criteria")
  if (grepl("d_prime", random)) {
    ours <- c(ours, sd_d_prime = m$value("sd", "d_prime"), correlation = -m$value("correlation", "d_prime_criteria"))
    vc <- VarCorr(f)$participant
    theirs <- c(theirs, sd_d_prime = attr(vc, "stddev")[["signal"]], correlation = attr(vc, "correlation")[1, 2])
  }
  cat(sprintf("\n== %s: %d participants, %s\n", label, length(unique(study$participant)),
              if (nodes == 1) "Laplace (clmm nAGQ = 1)" else sprintf("%d nodes (clmm nAGQ = %d)", nodes, nodes)))
  cat(sprintf("logLik  marquelin %.9f   clmm %.9f   difference %.3g   (clmm's largest gradient entry %.2g)\n",
              -m$value("fit", "marginal_nll"), as.numeric(logLik(f)), -m$value("fit", "marginal_nll") - as.numeric(logLik(f)),
              max(abs(f$gradient))))
  print(data.frame(marquelin = ours, clmm = theirs, difference = ours - theirs), digits = 9)
  cat(sprintf("processor time: marquelin-fit %.3f s (with profiles and tests), clmm %.3f s\n", m$cpu, c$cpu))
}

s30 <- simulate(30, 1)
compare("criteria shift alone", s30, "criteria", rating ~ signal + (1 | participant), 1)
compare("criteria shift alone", s30, "criteria", rating ~ signal + (1 | participant), 10)
compare("random d' and criteria shift", s30, "d_prime,criteria", rating ~ signal + (1 + signal | participant), 1)
s200 <- simulate(200, 2)
compare("criteria shift alone", s200, "criteria", rating ~ signal + (1 | participant), 1)
compare("random d' and criteria shift", s200, "d_prime,criteria", rating ~ signal + (1 + signal | participant), 1)

cat("\n== unequal-variance model, random d', ln R and criteria shift: marginal log-likelihood by quadrature nodes\n")
suv <- simulate(30, 3, lnR = 0.25, sd_lnR = 0.15)
for (nodes in c(1, 2, 3, 5, 7, 9)) {  # each node count multiplies the cost by nodes^3
  m <- marquelin(suv, "uv", "d_prime,R,criteria", nodes)
  cat(sprintf("nodes %2d   logLik %.9f   d_prime %.6f   R %.6f   processor time %.2f s\n", nodes,
              -m$value("fit", "marginal_nll"), m$value("estimate", "d_prime"), m$value("estimate", "R"), m$cpu))
}
