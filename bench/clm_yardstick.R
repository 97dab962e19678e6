# The yardstick for marquelin-fit's summaries: R's ordinal::clm fitting both
# rating models (probit link; a scale term for the unequal-variance model) to
# every table of a long study table (table, stimulus, rating, count), with
# their covariance matrices, in one R process. Prints tables per second of
# wall-clock and of processor time. With "profile" each fit also gets its
# profile-likelihood intervals (confint), as a summary row of marquelin-fit has.
# Usage: Rscript clm_yardstick.R MIX.csv [profile]
suppressPackageStartupMessages(library(ordinal))
args <- commandArgs(trailingOnly = TRUE)
profile <- length(args) > 1 && args[2] == "profile"
mix <- read.csv(args[1])
mix <- mix[mix$count > 0, ]
tables <- split(mix, mix$table)
fit <- function(d) {
  d$rating <- factor(d$rating, ordered = TRUE)  # categories without trials are left out
  d$signal <- as.numeric(d$stimulus == "signal")
  unequal <- tryCatch(clm(rating ~ signal, scale = ~signal, weights = count, data = d, link = "probit"),
                      error = function(e) NULL)
  equal <- tryCatch(clm(rating ~ signal, weights = count, data = d, link = "probit"), error = function(e) NULL)
  if (!is.null(unequal)) vcov(unequal)
  if (!is.null(equal)) vcov(equal)
  if (profile) {
    if (!is.null(unequal)) try(confint(unequal, type = "profile"), silent = TRUE)
    if (!is.null(equal)) try(confint(equal, type = "profile"), silent = TRUE)
  }
  !is.null(unequal) && !is.null(equal)
}
times <- system.time(ok <- vapply(tables, fit, logical(1)))
cpu <- times[["user.self"]] + times[["sys.self"]]
cat(sprintf("clm%s: %d tables (%d with both fits): %.3f s wall, %.3f s cpu: %.1f tables/s wall, %.1f tables/s cpu\n",
            if (profile) " + confint profile" else "", length(tables), sum(ok), times[["elapsed"]], cpu, length(tables) / times[["elapsed"]], length(tables) / cpu))
