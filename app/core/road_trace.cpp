/*
 * Defines the category with info as its threshold, which drops debug marks.
 */
#include "core/road_trace.h"

Q_LOGGING_CATEGORY(roadTrace, "velor.road", QtInfoMsg)
