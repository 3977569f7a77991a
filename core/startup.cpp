#include "core/startup.h"

int app_main() {
    return 0;
}
