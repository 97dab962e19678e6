# The yardstick for marquelin-fit's summaries: R's ordinal::clm fitting both
# rating models (probit link; a scale term for the unequal-variance model) to
# every table of a long study table (table, stimulus, rating, count), with
# their covariance matrices, in one R process. Prints tables per second.
# Usage: Rscript clm_yardstick.R MIX.csv
suppressPackageStartupMessages(library(ordinal))
args <- commandArgs(trailingOnly = TRUE)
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
  !is.null(unequal) && !is.null(equal)
}
seconds <- system.time(ok <- vapply(tables, fit, logical(1)))[["elapsed"]]
cat(sprintf("clm: %d tables (%d with both fits) in %.3f s: %.1f tables/s\n", length(tables), sum(ok), seconds,
            length(tables) / seconds))
