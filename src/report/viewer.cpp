// Placeholder until the viewer lands.
#include "report/viewer.h"

namespace volumar {
TViewState ViewState;
void ResetViewState() { ViewState = TViewState{}; }
void ViewReport(const TReportProducer&) {}
void ResetView() {}
}  // namespace volumar
