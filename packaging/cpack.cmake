# The Debian package (make package): everything the install rules install,
# below /usr, stripped. Its version is the project version; its Depends are
# computed by dpkg-shlibdeps from the programs' shared libraries, plus the
# fonts: DejaVu Sans for the figures for papers, the Japanese font the
# window's labels are drawn with, and Qt's Japanese translation, which the
# standard file dialogs speak.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME marquelin)
set(CPACK_PACKAGE_VENDOR "The Marquelin developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "fit Gaussian signal-detection models to rating-scale data")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Marquelin developers")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
if(MARQUELIN_WITH_GUI)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", fonts-ipafont-gothic, qt6-translations-l10n")
endif()
# The body of the description; CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Marquelin fits an unequal-variance model (d', the signal standard deviation R
and the criteria) and an equal-variance model to the noise and signal
frequencies of a rating-scale experiment by maximum likelihood, writes a
plain-text results report with both models' estimates and AIC values, and
draws the ROC plot. The window program (marquelin) takes the frequencies in a
grid; the command-line program (marquelin-fit) runs the same estimation without
a window and adds standard errors, goodness of fit, batch summaries and plots.")

include(CPack)
