/*
 * Builds the rich text that a QTextEdit shows for one model of one summary entry. It holds a
 * heading naming the group and model, then either a failure note or a status line, a table of
 * estimates, a table of fit statistics, the likelihood-ratio tests that involve the model, and
 * whichever flags, bounds, notes and warnings are present. Free text from the entry goes through
 * text(), which escapes it. Numbers go through number(), which leaves NaN blank and writes
 * infinities as signed symbols. Each helper returns a QString fragment, and html() joins them in a
 * fixed order.
 */
#include "study/inference_view.h"

#include <QFileInfo>

#include <cmath>

#include "formats/number_forms.h"
#include "formats/summary_fits.h"

namespace marquelin::study {

namespace {

QString text(const std::string& words) { return QString::fromStdString(words).toHtmlEscaped(); }

// NaN becomes an empty cell, and finite values take the report's general number form.
QString number(Extended value) {
  if (std::isnan(value)) return QString();
  if (std::isinf(value)) return value > 0 ? QStringLiteral("∞") : QStringLiteral("−∞");
  return QString::fromStdString(GeneralForm(value, 5));
}

QString number(const std::optional<Extended>& value) { return value ? number(*value) : QString(); }

// "[lower, upper]", an open end as ∞; empty when neither end is known.
QString interval(const std::optional<Extended>& lower, const std::optional<Extended>& upper) {
  if (!lower && !upper) return QString();
  return QStringLiteral("[%1, %2]").arg(lower ? number(*lower) : QStringLiteral("−∞"),
                                         upper ? number(*upper) : QStringLiteral("∞"));
}

// The first cell is the row's label and is left-aligned, and the rest are right-aligned. Header
// rows use th cells instead of td.
QString row(const QStringList& cells, bool header = false) {
  const QString tag = header ? QStringLiteral("th") : QStringLiteral("td");
  QString out = QStringLiteral("<tr>");
  for (int i = 0; i < cells.size(); ++i)
    out += QStringLiteral("<%1 align=\"%2\">%3</%1>").arg(tag, i == 0 ? QStringLiteral("left") : QStringLiteral("right"), cells[i]);
  return out + QStringLiteral("</tr>");
}

QString table(const QString& rows) {
  return QStringLiteral("<table cellspacing=\"0\" cellpadding=\"3\" border=\"1\" style=\"border-collapse: collapse\">") +
         rows + QStringLiteral("</table>");
}

// The words are inserted as they stand, so callers pass either text() output or translated
// strings.
QString heading(const QString& words) { return QStringLiteral("<h4>%1</h4>").arg(words); }

QString list(const std::vector<std::string>& items) {
  QString out = QStringLiteral("<ul>");
  for (const std::string& item : items) out += QStringLiteral("<li>%1</li>").arg(text(item));
  return out + QStringLiteral("</ul>");
}

// The entry's models in the order of its rows.
std::vector<const ModelInference*> modelsOf(const Inference& inference) {
  std::vector<const ModelInference*> models;
  for (const ModelInference& m : inference.chosen.models) models.push_back(&m);
  if (models.empty()) models = {&inference.unequalVariance, &inference.equalVariance};
  return models;
}

}  // namespace

QString InferenceView::html(const SummaryEntry& entry, size_t model, const std::vector<std::string>& keyColumns) {
  // Without grouping columns the entry came from a data file and is named by the file name without
  // its folders. Otherwise the key values name the group.
  const std::string group = keyColumns.empty() ? QFileInfo(QString::fromLocal8Bit(entry.file.c_str())).fileName().toStdString()
                                               : StudyGroupName(keyColumns, entry.key);
  QString out;
  // An entry that was never inferred has no models to show, so only its group and its error are
  // written.
  if (!entry.inferred) {
    out += heading(text(group));
    out += QStringLiteral("<p><b>%1</b> %2</p>").arg(tr("Failed:"), text(entry.error));
    return out;
  }
  const Inference& inf = entry.inference;
  const std::vector<const ModelInference*> models = modelsOf(inf);
  // An index past the entry's models yields an empty string.
  if (model >= models.size()) return out;
  const ModelInference& m = *models[model];
  out += heading(text(group + (group.empty() ? "" : ": ") + m.name + " (" + m.words + ")"));
  // Entry and model errors are joined with ". ", so an entry error A and a model error B read "A.
  // B". Only a model error ends the page here; an entry error alone still lets the numbers follow.
  if (!entry.ok || !m.error.empty()) {
    std::string error = entry.ok ? "" : entry.error;
    if (!m.error.empty()) error += (error.empty() ? "" : ". ") + m.error;
    out += QStringLiteral("<p><b>%1</b> %2</p>").arg(tr("Failed:"), text(error));
    if (!m.error.empty()) return out;
  }

  // The status and what it means.
  const bool flagged = !m.flags.empty() || m.intervalsWithheld;
  out += QStringLiteral("<p><b>%1</b> %2</p>")
             .arg(tr("Status:"),
                  flagged ? tr("flagged: the numbers below hold, but the flags qualify them; an estimate may lie "
                               "on a bound or not be identified, and some tests or intervals may be withheld.")
                          : tr("ok: an interior maximum, every number present."));

  QString rows = row({tr("Parameter"), tr("Estimate"), tr("SE"), tr("Wald 95%"), tr("Profile 95%")}, true);
  // Each estimate gets one row, and a missing standard error or interval end leaves its cell
  // blank.
  for (const ParameterEstimate& e : m.estimates)
    rows += row({text(e.name), number(e.value), number(e.standardError), interval(e.lower, e.upper),
                 interval(e.profileLower, e.profileUpper)});
  out += heading(tr("Estimates")) + table(rows);

  rows = row({tr("Statistic"), tr("Value")}, true);
  rows += row({tr("Negative log-likelihood"), number(m.nll)});
  rows += row({tr("Parameters"), QString::number(m.parameters)});
  rows += row({QStringLiteral("AIC"), number(m.aic)});
  rows += row({QStringLiteral("AICc"), number(m.aicc)});
  rows += row({QStringLiteral("BIC"), number(m.bic)});
  rows += row({QStringLiteral("G²"), number(m.gSquared)});
  rows += row({QStringLiteral("p (G²)"), number(m.gSquaredP)});
  rows += row({QStringLiteral("Pearson χ²"), number(m.pearsonChiSquare)});
  rows += row({QStringLiteral("p (χ²)"), number(m.pearsonP)});
  rows += row({tr("Degrees of freedom"), QString::number(m.df)});
  rows += row({tr("Trials"), number(inf.totalTrials)});
  rows += row({tr("Empirical area"), number(inf.empiricalArea)});
  out += heading(tr("Fit")) + table(rows);
  if (!m.pWithheld.empty()) out += QStringLiteral("<p>%1 %2</p>").arg(tr("No p-values:"), text(m.pWithheld));

  // The likelihood-ratio tests this model takes part in.
  rows.clear();
  // Only tests in which this model is the larger or the smaller one are listed.
  for (const NestedTest& t : inf.chosen.nestedTests) {
    if (t.larger != m.name && t.smaller != m.name) continue;
    rows += row({text(t.smaller + " ⊂ " + t.larger + ": " + t.hypothesis), number(t.statistic), QString::number(t.df),
                 t.statistic ? number(t.p) : text(t.withheld)});
  }
  // Without chosen models there is a single test: equal variance nested in unequal variance, with
  // R fixed at 1 and one degree of freedom.
  if (inf.chosen.models.empty())
    rows += row({QStringLiteral("ev ⊂ uv: R = 1"), number(inf.lrStatistic), QStringLiteral("1"),
                 inf.lrStatistic ? number(inf.lrP) : text(inf.lrWithheld)});
  // The test table appears only when at least one row was added.
  if (!rows.isEmpty())
    out += heading(tr("Likelihood-ratio tests")) +
           table(row({tr("Hypothesis"), QStringLiteral("G²"), tr("df"), QStringLiteral("p")}, true) + rows);

  if (!m.flags.empty()) out += heading(tr("Flags")) + list(m.flags);
  if (m.intervalsWithheld)
    out += QStringLiteral("<p>%1</p>").arg(tr("The standard errors and intervals are withheld: the fit lies on a boundary."));
  if (!m.covarianceProblem.empty()) out += QStringLiteral("<p>%1 %2</p>").arg(tr("No covariance:"), text(m.covarianceProblem));
  if (!m.bounds.empty())
    out += heading(tr("On a bound (an answer, not a failure; its intervals are one-sided)")) + list(m.bounds);
  if (!m.notes.empty()) out += heading(tr("Notes")) + list(m.notes);
  if (!m.warnings.empty()) out += heading(tr("Warnings")) + list(m.warnings);
  return out;
}

}  // namespace marquelin::study
