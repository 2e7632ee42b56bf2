#include "widgets/widget_kit.h"
