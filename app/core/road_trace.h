#pragma once
// Trace marks along the main road (key release → last frame → final reply → typed text),
// off by default. Switch them on with QT_LOGGING_RULES="velor.road.debug=true" to see where
// the time between a release and the typed text goes.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(roadTrace)
