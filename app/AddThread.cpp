/*
 * Runs the stored body on the new thread, if there is one.
 */
#include "app/AddThread.h"

void TAddThread::run() {
    if (body_) body_();
}
