/*
 * Registers the IPA Gothic families as Qt substitutes for the two Japanese Gothic family names the
 * windows request.
 */
#include "app/fonts.h"

#include <QFont>
#include <QString>

namespace marquelin {

void InstallFontSubstitutes() {
  QFont::insertSubstitution(QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"));
  QFont::insertSubstitution(QStringLiteral("ＭＳ ゴシック"), QStringLiteral("IPAGothic"));
}

}  // namespace marquelin
