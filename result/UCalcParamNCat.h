// The result window TDispGraph: on the first activation in the process it
// lays itself out, runs the estimation with its report file dialog, shows
// both AIC values in its caption and draws the ROC plot.
#pragma once

#include <QWidget>

namespace marquelin {

class TDispGraph : public QWidget {
  Q_OBJECT
public:
  // A result window in its created state, owned by (and destroyed with) owner.
  explicit TDispGraph(QWidget* owner);
};

}  // namespace marquelin
