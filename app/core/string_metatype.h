#pragma once
// Queued signals carry UTF-8 std::string under the meta-type name "string": signals and
// slots declare such parameters as `string`, and connections name them that way.

#include <QMetaType>
#include <string>

using string = std::string;
Q_DECLARE_METATYPE(std::string)

// Registers the name "string" (the controller does this once at construction).
inline void registerStringMetaType() { qRegisterMetaType<std::string>("string"); }
