// The version the library was built as; see include/ek/ek_version.h.

#include "ek/ek_version.h"

const char *ek_version(void) {
    return EK_VERSION_STRING;
}
