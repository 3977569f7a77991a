/*
 * Makes the result of app_main the exit status of the process.
 */
#include "core/startup.h"

int main() {
    return app_main();
}
