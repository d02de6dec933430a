/*
 * Builds the S3 settings form and keeps its inputs in step with the registry's configuration. An
 * edit takes a copy of the whole S3 configuration, changes one member and hands the copy back
 * through setS3. Whenever the registry signals a change, refresh writes the stored values into the
 * widgets, without setting off another edit. The connection test runs beside this: testCredentials
 * keeps its progress in m_testing and m_result, and showResult draws the button, icon and message
 * from those two alone.
 */
#include "Settings/S3Form.h"

#include "Common/Palette.h"
#include "Common/SymbolIcon.h"
#include "Common/TextStyle.h"
#include "PondryServices/S3Service.h"
#include "Sharing/ServiceRegistry.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace pondry {

namespace {

// Pairs the text of an access row with the value stored in the configuration. The row number in
// the picker is the index in this list, both when a choice is stored and when refresh looks one
// up, so the picker must keep exactly these rows in this order.
const QList<std::pair<QString, QString>> &accessChoices()
{
    static const QList<std::pair<QString, QString>> choices{
        {QStringLiteral("Bucket default"), QString()},
        {QStringLiteral("Private (presigned links)"), QStringLiteral("private")},
        {QStringLiteral("Public read"), QStringLiteral("public-read")},
    };
    return choices;
}

} // namespace

S3Form::S3Form(ServiceRegistry &registry, QWidget *parent) : QWidget(parent), m_registry(registry)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    m_grid = new QGridLayout;
    m_grid->setHorizontalSpacing(8);
    m_grid->setVerticalSpacing(6);
    m_grid->setColumnStretch(1, 1);
    layout->addLayout(m_grid);

    m_provider = new QComboBox;
    m_provider->setObjectName(QStringLiteral("provider"));
    m_provider->addItem(tr("Amazon S3"));
    m_provider->addItem(tr("S3-compatible"));
    m_grid->addWidget(new QLabel(tr("Provider")), 0, 0, Qt::AlignRight);
    m_grid->addWidget(m_provider, 0, 1, Qt::AlignLeft);
    // activated comes only from the user's choice, not from setCurrentIndex, so refresh can set
    // the row without storing anything. Row 1 means compatible and any other row means aws; the
    // two addItem calls and refresh rely on the same numbering.
    connect(m_provider, &QComboBox::activated, this, [this](int index) {
        S3Config s3 = m_registry.config().s3;
        s3.provider = index == 1 ? S3Config::Provider::compatible : S3Config::Provider::aws;
        m_registry.setS3(s3);
    });

    // Rows are numbered by the order of these calls. The provider holds row 0, so the endpoint
    // lands on row 1, the custom domain on row 6 and the access picker below on row 7.
    addField(tr("Endpoint:"), QStringLiteral("endpoint"), defaultEndpoint(), &S3Config::endpoint);
    addField(tr("Region:"), QStringLiteral("region"), QStringLiteral("us-east-1"), &S3Config::region);
    addField(tr("Bucket:"), QStringLiteral("bucket"), QStringLiteral("my-bucket"), &S3Config::bucket);
    addField(tr("Access Key ID:"), QStringLiteral("accessKey"), {}, &S3Config::accessKey);
    QLineEdit *secret = addField(tr("Secret Access Key:"), QStringLiteral("secretKey"), {}, &S3Config::secretKey);
    secret->setEchoMode(QLineEdit::Password);
    // Typing only changes the key in use; the keyring hears of it once the field is finished.
    connect(secret, &QLineEdit::editingFinished, this, [this] { m_registry.commitSecretKey(); });
    addField(tr("Custom Domain:"), QStringLiteral("customDomain"),
             tr("Optional, e.g. %1").arg(QStringLiteral("https://files.example.com")), &S3Config::customDomain);

    m_access = new QComboBox;
    m_access->setObjectName(QStringLiteral("acl"));
    for (const auto &[text, value] : accessChoices())
        m_access->addItem(tr(qPrintable(text)));
    const int accessRow = m_grid->rowCount();
    m_grid->addWidget(new QLabel(tr("Access:")), accessRow, 0, Qt::AlignRight);
    m_grid->addWidget(m_access, accessRow, 1, Qt::AlignLeft);
    connect(m_access, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || index >= accessChoices().size())
            return;
        S3Config s3 = m_registry.config().s3;
        s3.acl = accessChoices().at(index).second;
        m_registry.setS3(s3);
    });

    QLabel *note = TextStyle::label(
        tr("Enter the full endpoint URL without the bucket. Presigned links expire after at most 7 days."),
        TextStyle::Style::caption, TextStyle::Tone::secondary);
    note->setWordWrap(true);
    layout->addWidget(note);

    m_secretError = TextStyle::label({}, TextStyle::Style::callout);
    m_secretError->setObjectName(QStringLiteral("secretError"));
    m_secretError->setWordWrap(true);
    layout->addWidget(m_secretError);

    auto *testRow = new QHBoxLayout;
    testRow->setSpacing(8);
    m_test = new QPushButton;
    m_test->setObjectName(QStringLiteral("testCredentials"));
    m_test->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_test, &QPushButton::clicked, this, &S3Form::testCredentials);
    testRow->addWidget(m_test, 0, Qt::AlignLeft | Qt::AlignVCenter);
    m_resultIcon = new QLabel;
    m_resultText = TextStyle::label({}, TextStyle::Style::callout);
    m_resultText->setObjectName(QStringLiteral("testResult"));
    m_resultText->setWordWrap(true);
    testRow->addWidget(m_resultIcon, 0, Qt::AlignVCenter);
    testRow->addWidget(m_resultText, 1, Qt::AlignVCenter);
    layout->addLayout(testRow);

    // Comes last because both calls touch widgets made above. The fields are empty and the test
    // button has no text until refresh and showResult have run once.
    connect(&m_registry, &ServiceRegistry::changed, this, &S3Form::refresh);
    refresh();
    showResult();
}

QString S3Form::defaultEndpoint()
{
    return S3Config::defaults().endpoint;
}

QColor S3Form::errorColor(const QPalette &palette)
{
    // Built once, but resolved anew on every call, so the answer fits the palette passed in.
    // ServicesPane takes its error colour from here too.
    static const DynamicColor red = Palette::dynamic(0xC4302B, 0xFF6B6B);
    return red.resolve(palette);
}

QString S3Form::passedMessage()
{
    return tr("Test passed. Uploading and deleting both work.");
}

// Adds a labelled row under the existing ones and ties its field to one string of the
// configuration. The member pointer serves both directions: the edit handler writes through it,
// and refresh reads through it by way of m_fields.
QLineEdit *S3Form::addField(const QString &label, const QString &name, const QString &placeholder,
                            QString S3Config::*member)
{
    auto *field = new QLineEdit;
    field->setObjectName(name);
    field->setPlaceholderText(placeholder);
    field->setMinimumWidth(120);
    const int row = m_grid->rowCount();
    m_grid->addWidget(new QLabel(label), row, 0, Qt::AlignRight);
    m_grid->addWidget(field, row, 1);
    // Stored exactly as typed: a stray blank is the user's to see and fix.
    connect(field, &QLineEdit::textEdited, this, [this, member](const QString &text) {
        // Copied at each keystroke rather than once, so that changes made meanwhile to other
        // members are not overwritten with old values.
        S3Config s3 = m_registry.config().s3;
        s3.*member = text;
        m_registry.setS3(s3);
    });
    // refresh only fills the fields listed here; one left out would never show the stored value.
    m_fields.append({field, member});
    return field;
}

void S3Form::refresh()
{
    const S3Config &s3 = m_registry.config().s3;
    for (const auto &[field, member] : std::as_const(m_fields)) {
        // setText moves the cursor to the end and drops the undo history, so a field that already
        // agrees is left alone. While the user types, the registry holds the same text and the
        // cursor stays where it is.
        if (field->text() != s3.*member) {
            const QSignalBlocker blocker(field);
            field->setText(s3.*member);
            // A long endpoint reads from its scheme, not its end.
            if (!field->hasFocus())
                field->setCursorPosition(0);
        }
    }
    {
        const QSignalBlocker blocker(m_provider);
        m_provider->setCurrentIndex(s3.provider == S3Config::Provider::compatible ? 1 : 0);
    }
    {
        const QSignalBlocker blocker(m_access);
        // Stays at -1 when the stored value matches no choice, for example "authenticated-read".
        // The picker then shows no row, and the stored value is kept until the user picks another.
        int index = -1;
        for (int i = 0; i < accessChoices().size(); ++i) {
            if (accessChoices().at(i).second == s3.acl)
                index = i;
        }
        m_access->setCurrentIndex(index);
    }
    const std::optional<QString> &error = m_registry.secretError();
    m_secretError->setText(error.value_or(QString()));
    m_secretError->setVisible(error.has_value());
    QPalette palette = m_secretError->palette();
    // The local variable hides the method of the same name, hence this->. The red is resolved
    // against the form's palette, not the label's, which already carries an earlier red.
    palette.setColor(QPalette::WindowText, errorColor(this->palette()));
    m_secretError->setPalette(palette);
}

// Starts one test at a time on the registry's own S3 service, so it runs with the values stored
// there. If that service is absent or of another type, the cast gives null and the call ends
// without a change of state and without testFinished.
void S3Form::testCredentials()
{
    if (m_testing)
        return;
    const std::shared_ptr<ShareService> service = m_registry.service(QStringLiteral("s3"));
    auto *s3 = dynamic_cast<S3Service *>(service.get());
    if (!s3)
        return;
    // Set before the job starts, so that the button is disabled and the previous result hidden
    // while the test runs.
    m_testing = true;
    m_result.reset();
    showResult();
    ShareJob *job = s3->testConnection();
    // The form is the context of the connection, so a result that arrives after the form was
    // destroyed, say because another service was selected, is dropped. The connection is made
    // after testConnection returns, so the job has to finish later, not inside that call;
    // otherwise m_testing would stay set.
    connect(job, &ShareJob::finished, this, [this, job] {
        if (const std::optional<ShareError> &error = job->error())
            m_result = Result{false, error->errorDescription()};
        else
            m_result = Result{true, passedMessage()};
        // Cleared before showResult, which reads it to enable the button again. The signal goes
        // out last, so a listener finds isTesting() and result() already settled.
        m_testing = false;
        showResult();
        emit testFinished();
    });
}

void S3Form::showResult()
{
    m_test->setText(m_testing ? tr("Testing…") : tr("Test Credentials"));
    m_test->setEnabled(!m_testing);
    m_resultIcon->setVisible(m_result.has_value());
    m_resultText->setVisible(m_result.has_value());
    // Without a result the icon and the message are hidden, so their old contents can stay until
    // the next result replaces them.
    if (!m_result)
        return;
    const QColor colour = m_result->ok ? Palette::green().resolve(palette()) : errorColor(palette());
    m_resultIcon->setPixmap(SymbolIcon::pixmap(
        m_result->ok ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("xmark.octagon.fill"), 16, colour,
        devicePixelRatioF()));
    m_resultText->setText(m_result->message);
    QPalette p = m_resultText->palette();
    p.setColor(QPalette::WindowText, colour);
    m_resultText->setPalette(p);
}

} // namespace pondry
