/*
 * Runs the body it was given once on the new thread, if there is one.
 */
#include "app/ArcRead.h"

void TArcRead::run() {
    if (body_) body_();
}
