// The logging categories stay silent until a rule, as QT_LOGGING_RULES
// gives one for a support case, turns them on.

#include "Logging.h"

#include <QLoggingCategory>
#include <QTest>

using namespace velmora;

namespace {
QStringList s_seen;
void collect(QtMsgType, const QMessageLogContext& context, const QString& text)
{
    s_seen << QString::fromLatin1(context.category) + QLatin1Char(':') + text;
}
} // namespace

class TestLogging : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void quietUntilARuleTurnsACategoryOn()
    {
        QVERIFY(qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"));
        const QtMessageHandler previous = qInstallMessageHandler(collect);
        qCWarning(lcDb) << "db";
        qCWarning(lcPrint) << "print";
        qCCritical(lcUi) << "ui";
        qCDebug(lcPrint) << "debug";
        QCOMPARE(s_seen, QStringList{});

        QLoggingCategory::setFilterRules(QStringLiteral("velmora.print=true"));
        qCWarning(lcDb) << "db";
        qCWarning(lcPrint) << "print";
        qCDebug(lcPrint) << "debug";
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(previous);
        QCOMPARE(s_seen, (QStringList{QStringLiteral("velmora.print:print"),
                                      QStringLiteral("velmora.print:debug")}));
    }
};

QTEST_GUILESS_MAIN(TestLogging)
#include "tst_logging.moc"
