#pragma once

#include "Pondry/DeviceLink/LinkSecrets.h"

#include <QMap>
#include <QString>

namespace pondry::test {

// Secrets in memory, answering at once; a store that cannot be read or written on demand.
class MemorySecrets : public LinkSecrets
{
public:
    QMap<QString, QString> values;
    bool readFails = false;
    bool writeFails = false;
    int writes = 0;

    void read(const QString &key, std::function<void(Read)> done) override
    {
        if (readFails)
            done({Status::failed, {}});
        else if (values.contains(key))
            done({Status::found, values.value(key)});
        else
            done({Status::missing, {}});
    }
    void write(const QString &key, const QString &value, std::function<void(bool)> done) override
    {
        ++writes;
        if (!writeFails)
            values.insert(key, value);
        done(!writeFails);
    }
    void remove(const QString &key, std::function<void(bool)> done) override
    {
        values.remove(key);
        done(true);
    }
};

} // namespace pondry::test
