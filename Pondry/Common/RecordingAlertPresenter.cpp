#include "Common/RecordingAlertPresenter.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace pondry {

RecordingAlertPresenter::RecordingAlertPresenter(const QString &logPath, const QString &answers, bool keepOpen)
    : m_logPath(logPath)
    , m_answers(answers)
    , m_keepOpen(keepOpen)
{
}

void RecordingAlertPresenter::show(const Alert &alert, std::function<void(int answer)> done)
{
    if (!m_keepOpen)
        return AlertPresenter::show(alert, std::move(done));
    record(alert, QString());
    m_open.append({alert, std::move(done)});
}

void RecordingAlertPresenter::withdraw(const Alert &alert)
{
    for (qsizetype i = 0; i < m_open.size(); ++i) {
        const Alert &open = m_open.at(i).alert;
        if (open.message != alert.message || open.informativeText != alert.informativeText)
            continue;
        const Open closed = m_open.takeAt(i);
        if (closed.done)
            closed.done(int(std::max<qsizetype>(closed.alert.buttons.size(), 1)) - 1);
        return;
    }
}

int RecordingAlertPresenter::run(const Alert &alert)
{
    const QStringList titles = alert.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : alert.buttons;
    int answer = 0;
    for (const QString &pair : m_answers.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.lastIndexOf(QLatin1Char('='));
        if (eq > 0 && pair.left(eq) == alert.message) {
            const qsizetype index = titles.indexOf(pair.mid(eq + 1));
            if (index >= 0)
                answer = int(index);
        }
    }
    record(alert, titles.at(answer));
    return answer;
}

void RecordingAlertPresenter::record(const Alert &alert, const QString &answer)
{
    const QStringList titles = alert.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : alert.buttons;
    QJsonObject line{{QStringLiteral("message"), alert.message},
                     {QStringLiteral("informativeText"), alert.informativeText},
                     {QStringLiteral("buttons"), QJsonArray::fromStringList(titles)}};
    // An alert left open has no answer yet.
    if (!answer.isNull())
        line.insert(QStringLiteral("answer"), answer);
    QFile file(m_logPath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
}

} // namespace pondry
