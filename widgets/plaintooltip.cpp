// Tooltips that show texts exactly as the user typed them.
#include "widgets/plaintooltip.h"

QString plainToolTip(const QStringList &lines)
{
    // The toolkit takes a tooltip that looks like markup as markup; one that is markup from the
    // start shows the escaped lines as they are.
    QStringList escaped;
    escaped.reserve(lines.size());
    for (const QString &line : lines)
        escaped << line.toHtmlEscaped();
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + escaped.join(QStringLiteral("<br/>")) +
           QStringLiteral("</p>");
}
