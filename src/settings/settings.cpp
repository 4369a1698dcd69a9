/*
 * Holds the one process-wide run record and puts it back to its defaults.
 */
#include "settings/settings.h"

namespace volumar {

TRunSettings RunSettings;

void ResetRunSettings() {
  RunSettings = TRunSettings{};
}

}  // namespace volumar
