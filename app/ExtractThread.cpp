/*
 * Runs the function given at construction on the thread; an empty one is skipped, since calling it
 * would throw.
 */
#include "app/ExtractThread.h"

void TExtractThread::run() {
    if (body_) body_();
}
