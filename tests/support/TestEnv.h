#pragma once
// Process-wide test environment: a private settings store per test process.

#include <QString>

namespace testenv {

// Points XDG_CONFIG_HOME at a fresh temporary folder (removed at exit), before Qt starts, and
// XDG_CACHE_HOME and XDG_STATE_HOME into it.
void IsolateSettings();
// The folder in use.
QString ConfigHome();
// Empties the settings of the running program (all sections), e.g. between tests.
void ClearSettings();

}  // namespace testenv
