// End to end under a dark colour scheme set as users set one, through Debian's qt6ct platform
// theme: the calendar takes the scheme's colours, draws its event lines in a light blue and its
// day numbers and arrows in the scheme's button text.
#include "harness.h"
#include "programrun.h"
#include "storefile.h"
#include "windowlayout.h"
#include "xserver.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

namespace {

const QDateTime Start(QDate(2024, 3, 12), QTime(10, 0));
const QString Qt6ctPlugin = QStringLiteral("/usr/lib/x86_64-linux-gnu/qt6/plugins/platformthemes/libqt6ct.so");
// The scheme qt6ct ships as "darker": windows #222020, buttons #424245 (which the style shades
// into a gradient), their text white.
const QString DarkerScheme = QStringLiteral("/usr/share/qt6ct/colors/darker.conf");
// Colours as 0xRRGGBB; the harness links no part of the toolkit that knows colours.
using Rgb = quint32;
constexpr Rgb SchemeWindow = 0x222020;
constexpr Rgb SchemeButton = 0x424245;
constexpr Rgb SchemeButtonText = 0xffffff;
constexpr Rgb DesignedLineColour = 0x000080;

constexpr int red(Rgb c)
{
    return int(c >> 16) & 0xff;
}
constexpr int green(Rgb c)
{
    return int(c >> 8) & 0xff;
}
constexpr int blue(Rgb c)
{
    return int(c) & 0xff;
}

// Every colour in the picture at path, through ImageMagick; empty when it cannot be read.
QSet<Rgb> coloursOf(const QString &path)
{
    QProcess convert;
    convert.start(QStringLiteral("convert"), {path, QStringLiteral("-unique-colors"), QStringLiteral("txt:-")});
    QSet<Rgb> colours;
    if (!convert.waitForFinished(30000) || convert.exitCode() != 0)
        return colours;
    // Lines of the form "12,0: (66,66,69)  #424245  srgb(66,66,69)".
    static const QRegularExpression hex(QStringLiteral("#([0-9A-Fa-f]{6})\\b"));
    for (const QByteArray &line : convert.readAllStandardOutput().split('\n')) {
        const QRegularExpressionMatch m = hex.match(QString::fromLatin1(line));
        if (m.hasMatch())
            colours.insert(m.captured(1).toUInt(nullptr, 16));
    }
    return colours;
}

// WCAG 2's contrast ratio of two colours.
double contrast(Rgb a, Rgb b)
{
    const auto luminance = [](Rgb c) {
        const auto linear = [](int v) {
            const double s = v / 255.0;
            return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(red(c)) + 0.7152 * linear(green(c)) + 0.0722 * linear(blue(c));
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

class TestDarkScheme : public QObject
{
    Q_OBJECT

private slots:
    void calendarUnderQt6ct();
};

void TestDarkScheme::calendarUnderQt6ct()
{
    if (!QFile::exists(Qt6ctPlugin) || !QFile::exists(DarkerScheme))
        QSKIP("qt6ct is not installed");
    XServer server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    ProgramRun run(server.display());
    QString error;
    QVERIFY2(writeEventFile(run.storeFile(), {storedEvent(2, QDate(2024, 3, 5), 8, 0, "Swimming WWWWWWWW")}, &error),
             qPrintable(error));
    // qt6ct reads its settings from the user's configuration directory.
    const QString config = run.home() + QStringLiteral("/.config");
    QVERIFY(QDir().mkpath(config + QStringLiteral("/qt6ct")));
    QFile settings(config + QStringLiteral("/qt6ct/qt6ct.conf"));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write(QStringLiteral("[Appearance]\ncolor_scheme_path=%1\ncustom_palette=true\nstyle=Fusion\n")
                       .arg(DarkerScheme)
                       .toUtf8());
    settings.close();
    run.setEnvironment(QStringLiteral("QT_QPA_PLATFORMTHEME"), QStringLiteral("qt6ct"));
    run.setEnvironment(QStringLiteral("XDG_CONFIG_HOME"), config);
    run.setFakeTime(Start);
    const ShownWindow mainWindow = startAndWaitForWindow(server, run);
    QVERIFY2(mainWindow, mainWindow.failure.constData());
    QVERIFY(server.click(mainWindow, clockButton(server.settledSize(mainWindow))));
    const quint64 calendar = server.waitForNewWindow(run.pid(), {mainWindow}, QString(), WindowTimeoutMs);
    QVERIFY2(calendar, qPrintable(run.outcome()));
    server.settledSize(calendar);
    // Without a window manager the calendar opens over the main window, at the screen's corner.
    const QString picture = artefactPath(QStringLiteral("darkscheme-calendar.png"));
    QVERIFY2(server.screenshot(picture), qPrintable(server.errorString()));

    const QSet<Rgb> colours = coloursOf(picture);
    QVERIFY2(colours.contains(SchemeWindow), "the scheme's window colour is not on the screen");
    QVERIFY2(colours.contains(SchemeButtonText), "no day numbers in the scheme's button text");
    QVERIFY2(!colours.contains(DesignedLineColour), "an event line kept the dark blue of light schemes");
    // The lines' blue: the designed hue at full saturation but lighter (red and green equal,
    // blue at its full 255), readable on the buttons.
    bool readableBlue = false;
    for (const Rgb c : colours) {
        if (red(c) == green(c) && red(c) > 0 && blue(c) == 0xff && contrast(c, SchemeButton) >= 4.5)
            readableBlue = true;
    }
    QVERIFY2(readableBlue, "no event line in a readable blue");

    QVERIFY2(server.closeWindow(mainWindow), qPrintable(server.errorString()));
    QVERIFY2(run.waitForCleanExit(ExitTimeoutMs), qPrintable(run.outcome()));
}

QTEST_GUILESS_MAIN(TestDarkScheme)
#include "tst_darkscheme.moc"
