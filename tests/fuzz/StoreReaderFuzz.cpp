// The direct reader never takes a file differently from the tree decoder: where it reads a
// document at all, the value is the tree's.
#include "model/AppSettings.h"
#include "model/Json.h"
#include "PondryServices/ShareHistory.h"
#include "model/ShelfLibrary.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

template <class T>
void compare(const QByteArray &bytes)
{
    T direct{}, tree{};
    if (!pondry::json::readBytes(bytes, direct))
        return;
    const auto parsed = pondry::json::parseDocument(bytes);
    if (!parsed || !pondry::json::decode(*parsed, tree)) {
        std::fprintf(stderr, "the direct reader took a document the tree refuses\n");
        std::abort();
    }
    if (!(direct == tree)) {
        std::fprintf(stderr, "the direct reader read a document differently from the tree\n");
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    compare<pondry::ShelfLibrary>(bytes);
    compare<pondry::AppSettings>(bytes);
    compare<pondry::ShareHistory>(bytes);
    compare<QList<QString>>(bytes);
    return 0;
}
