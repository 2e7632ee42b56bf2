#pragma once

#include <QString>

namespace Uuid {
// Random version-4 UUID, lower case with dashes ("xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx").
QString v4();
}
