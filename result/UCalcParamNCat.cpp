#include "result/UCalcParamNCat.h"

namespace marquelin {

TDispGraph::TDispGraph(QWidget* owner) : QWidget(owner, Qt::Window) {
  setWindowTitle(QStringLiteral("CalcParam"));
  move(233, 106);
  resize(409, 373);
}

}  // namespace marquelin
