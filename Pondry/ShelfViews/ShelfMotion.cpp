#include "ShelfViews/ShelfMotion.h"

namespace pondry::ShelfMotion {

namespace {
int depth = 0;
}

void animate(const std::function<void()> &change)
{
    ++depth;
    change();
    --depth;
}

bool isAnimating()
{
    return depth > 0 && !reducedMotion();
}

bool reducedMotion()
{
    return false;
}

double spring(double seconds)
{
    return seconds >= springDurationMs() / 1000.0 ? 1.0 : seconds * 1000.0 / springDurationMs();
}

int springDurationMs()
{
    return 300;
}

} // namespace pondry::ShelfMotion
