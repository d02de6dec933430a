#pragma once

// The direct JSON reader: values decoded straight from a document's bytes, with its own checks of
// strings (UTF-8, escapes), numbers and nesting. It owns only its place in the bytes; what a
// stored type reads is the codec's, and reading long lists on several threads JsonParallel's.

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonValue>
#include <QString>

#include <vector>

namespace pondry::json {

// Direct reading, the inverse of Writer: values are decoded straight from the document bytes,
// without a QJsonValue tree, which for a library of many thousands of items costs more time and
// memory than the values themselves. It takes a strict subset of what the document parser takes
// and gives the same values for it; anything outside it (an escaped or repeated key, a lone
// surrogate, a number beyond a double, deep nesting) makes it give up, and fromBytes() then
// decodes through the tree, which also words the error.
class Reader
{
public:
    Reader(const char *begin, const char *end) : m_p(begin), m_end(end) {}

    // Whether the document starts with an object or an array, as parseDocument() requires.
    bool document();
    // Only white space is left.
    bool atEnd();

    // Consumes `null` when it is next.
    bool null();
    bool boolean(bool &out);
    bool string(QString &out);
    // The next string as bytes when it is ASCII with no \u escape; otherwise reads nothing, so
    // that string() can read it.
    bool asciiString(QByteArrayView &out);

    struct Number
    {
        bool integral = false; // written without fraction or exponent and fits 64 bits
        qint64 whole = 0;
        double real = 0;
    };
    bool number(Number &out);

    bool beginObject() { return consume('{'); }
    // 1 with the next member's key read (ASCII, no escapes), 0 at the object's end, -1 on failure.
    int nextKey(QByteArrayView &key, bool &first);
    bool beginArray() { return consume('['); }
    // 1 when an element follows, 0 at the array's end, -1 on failure.
    int nextElement(bool &first);
    // Where each of the array's remaining elements lies, from the state nextElement() left
    // (`first` as it passes it), through the array's end; checked as skip() checks.
    struct Span
    {
        const char *begin;
        const char *end;
    };
    bool remainingElements(bool &first, std::vector<Span> &spans);
    // Where the array's remaining elements could be cut into runs of about `bytesPerRun` bytes
    // (at most `maxRuns` runs), to be read side by side without passing over them first: each
    // cut is the comma before an element, found by the layout Writer gives an array (one element
    // a line, each at the same indentation) from where the reader stands, just after an element.
    // Nothing when the layout is another. The cuts are guesses: whoever reads the runs checks
    // that each run ends exactly at the next cut.
    std::vector<const char *> guessCuts(qsizetype bytesPerRun, qsizetype maxRuns) const;

    // Where reading has got to, and where the document ends.
    const char *position() const { return m_p; }
    const char *end() const { return m_end; }
    // Goes on from `p`, a position in the same document that another reader of it reached.
    void seek(const char *p) { m_p = p; }

    // Passes over the next value, checking it as the document parser would.
    bool skip(int depth = 0);
    // The next value as a tree, for codecs that read only trees.
    bool capture(QJsonValue &out);

private:
    void space();
    bool consume(char c);
    // The extent of the string at m_p (just after its quote), and what it holds.
    bool scanString(const char *&close, bool &escaped, bool &ascii);

    const char *m_p;
    const char *m_end;
    QByteArray m_scratch;
};

} // namespace pondry::json
