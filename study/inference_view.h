// The selected row's inference in words and small tables, in the window's
// language: its estimates with standard errors, Wald and profile-likelihood
// 95% intervals; the fit statistics (NLL, AIC, AICc, BIC, G2, Pearson's chi2,
// df and p); the likelihood-ratio tests of nested models; the flags, bounds,
// notes and warnings with what the row's status means. Numbers take the
// report's general number form. Rich text for a QTextEdit; nothing else here.
#pragma once

#include <QCoreApplication>
#include <QString>

#include <string>
#include <vector>

#include "formats/summary.h"

namespace marquelin::study {

class InferenceView {
  Q_DECLARE_TR_FUNCTIONS(InferenceView)
public:
  // Model `model` (its place among the entry's rows) of entry, named by the
  // group's columns and values (none for a data file: the file names it).
  static QString html(const SummaryEntry& entry, size_t model, const std::vector<std::string>& keyColumns);
};

}  // namespace marquelin::study
