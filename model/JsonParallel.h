#pragma once

// Reading the long and heavy lists of a document on several threads: when a list is worth it,
// where its elements may be cut into runs, and the threads that read the runs side by side,
// each with a Reader of its own. It owns nothing past one read but the mark of a thread already
// reading part of a list.

#include "model/JsonReader.h"

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <functional>
#include <vector>

namespace pondry::json {

// Reads one value with its type's codec.
template <class T>
bool read(Reader &r, T &out);

namespace detail {

// Lists of objects longer than this (a shelf of thousands of files) decode their further
// elements on several threads; each element is decoded alone, as it would be in turn.
constexpr qsizetype kParallelAfter = 1024;
// So do lists whose first elements are heavy (a library of a thousand shelves of twenty items
// each): weighed after this many elements, heavy when they average this many bytes.
constexpr qsizetype kWeighAfter = 8;
constexpr qsizetype kHeavyElement = 1024;
// A thread is worth starting for about this many bytes of elements.
constexpr qsizetype kBytesPerThread = 128 * 1024;
// Runs an array is cut into at most when it is read without passing over it first: several for
// each thread forEachRange() starts, taken in turn, so that a thread the machine lends less time
// to holds up less of the read.
constexpr qsizetype kMaximumRuns = 16;

// Heap room each decoding thread makes ahead for its share, per byte of the share's text: a
// library's items take about 0.7 times their text once decoded (their URLs kept as text), and
// what the room holds beyond that stays resident, so it is made only a little larger.
constexpr double kRoomPerTextByte = 0.8;

// Whether this thread is decoding part of a list already: lists within it stay on it.
bool &parallelDecoding();

// Runs part(begin, end) over [0, count) in contiguous ranges, one per thread (at most `parts`,
// and as many as the machine lends), the calling thread taking the first; true when every part
// returned true. `bytes` is the size of the text the parts decode together: each thread first
// makes room on its heap for the values it will build from its share (see HeapRoom).
bool forEachRange(qsizetype count, qsizetype parts, const std::function<bool(qsizetype begin, qsizetype end)> &part,
                  qsizetype bytes = 0);

template <class List>
bool readSpans(const std::vector<Reader::Span> &spans, List &result)
{
    using Element = typename List::value_type;
    const qsizetype base = result.size();
    // Exactly: a resize alone would round the room up, and the squeeze after the read would then
    // copy the whole list once more.
    result.reserve(base + qsizetype(spans.size()));
    result.resize(base + qsizetype(spans.size()));
    Element *into = result.data() + base;
    const qsizetype count = qsizetype(spans.size());
    const qsizetype bytes = spans.empty() ? 0 : qsizetype(spans.back().end - spans.front().begin);
    const qsizetype parts = std::min(count, std::max(count / 256, bytes / kBytesPerThread));
    return forEachRange(
        count, parts,
        [&spans, into](qsizetype begin, qsizetype end) {
            for (qsizetype i = begin; i < end; ++i) {
                Reader element(spans[size_t(i)].begin, spans[size_t(i)].end);
                if (!json::read(element, into[i]) || !element.atEnd())
                    return false;
            }
            return true;
        },
        bytes);
}

// Reads the rest of the array in runs, side by side, cut where Reader::guessCuts() says, each
// element alone as it would be read in turn. True with `r` past the array and the elements
// appended to `result`; false, with both as they were, when there are no cuts, when a run does
// not end exactly at the next cut or when an element does not read: the caller then reads the
// rest in the plain way, which also meets any fault the same way.
template <class List>
bool readRuns(Reader &r, List &result)
{
    using Element = typename List::value_type;
    const std::vector<const char *> cuts = r.guessCuts(kBytesPerThread, kMaximumRuns);
    if (cuts.empty())
        return false;
    struct Run
    {
        std::vector<Element> elements;
        const char *close = nullptr; // just past the array's ']', when this run reached it
        bool held = false;           // ended at the next cut, or at the array's end
    };
    std::vector<Run> runs(cuts.size() + 1);
    // Each thread takes the next run not taken yet; none past a run that closed the array.
    std::atomic<size_t> nextRun = 0, closingRun = runs.size();
    const qsizetype threads = qsizetype(runs.size());
    // The runs are about as long as one another; the last one's length is a guess like the rest.
    const qsizetype cutBytes = qsizetype(cuts.back() - r.position());
    const qsizetype bytes = cutBytes + cutBytes / qsizetype(cuts.size());
    forEachRange(threads, threads, [&](qsizetype, qsizetype) {
        for (size_t i = nextRun++; i < runs.size() && i <= closingRun; i = nextRun++) {
            Run &run = runs[i];
            Reader reader(i == 0 ? r.position() : cuts[i - 1], r.end());
            const char *stop = i < cuts.size() ? cuts[i] : nullptr;
            bool first = false;
            for (;;) {
                if (reader.position() == stop) {
                    run.held = true;
                    break;
                }
                if (stop && reader.position() > stop)
                    break;
                const int next = reader.nextElement(first);
                if (next < 0)
                    break;
                if (next == 0) {
                    run.close = reader.position();
                    run.held = true;
                    for (size_t later = closingRun; i < later && !closingRun.compare_exchange_weak(later, i);) {
                    }
                    break;
                }
                Element e{};
                if (!json::read(reader, e))
                    break;
                run.elements.push_back(std::move(e));
            }
        }
        return true;
    }, bytes);
    // Run 0 starts where `r` stands; each further run counts once the one before ended at its
    // cut, up to the run that closes the array (runs past it read something else).
    size_t used = 0;
    const char *close = nullptr;
    qsizetype total = 0;
    while (used < runs.size() && !close) {
        if (!runs[used].held)
            return false;
        close = runs[used].close;
        total += qsizetype(runs[used].elements.size());
        ++used;
    }
    if (!close)
        return false;
    result.reserve(result.size() + total);
    for (size_t i = 0; i < used; ++i) {
        for (Element &e : runs[i].elements)
            result.push_back(std::move(e));
    }
    r.seek(close);
    return true;
}

} // namespace detail

} // namespace pondry::json
