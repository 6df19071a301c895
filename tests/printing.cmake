# Printing against a CUPS scheduler that the test starts for itself, private to the test run.

find_program(KORVEL_CUPSD cupsd PATHS /usr/sbin NO_CACHE)
find_program(KORVEL_LPADMIN lpadmin PATHS /usr/sbin NO_CACHE)
find_program(KORVEL_CUPSACCEPT cupsaccept PATHS /usr/sbin NO_CACHE)
find_program(KORVEL_CUPSREJECT cupsreject PATHS /usr/sbin NO_CACHE)
find_program(KORVEL_CUPSENABLE cupsenable PATHS /usr/sbin NO_CACHE)
find_program(KORVEL_CUPSDISABLE cupsdisable PATHS /usr/sbin NO_CACHE)
find_program(KORVEL_PDFINFO pdfinfo NO_CACHE)
find_program(KORVEL_PDFTOTEXT pdftotext NO_CACHE)
# Debian's layout of the scheduler's programs and data.
set(KORVEL_CUPS_SERVERBIN /usr/lib/cups CACHE PATH "Directory of the CUPS filters and backends")
set(KORVEL_CUPS_DATADIR /usr/share/cups CACHE PATH "Directory of the CUPS data files")

korvel_add_gui_test(tst_printing
    SOURCES tst_printing.cpp PrivateCupsServer.cpp FakeIppServer.cpp
    LIBRARIES Cups::Cups
)
target_compile_definitions(tst_printing PRIVATE
    KORVEL_CUPSD="${KORVEL_CUPSD}"
    KORVEL_LPADMIN="${KORVEL_LPADMIN}"
    KORVEL_CUPSACCEPT="${KORVEL_CUPSACCEPT}"
    KORVEL_CUPSREJECT="${KORVEL_CUPSREJECT}"
    KORVEL_CUPSENABLE="${KORVEL_CUPSENABLE}"
    KORVEL_CUPSDISABLE="${KORVEL_CUPSDISABLE}"
    KORVEL_PDFINFO="${KORVEL_PDFINFO}"
    KORVEL_PDFTOTEXT="${KORVEL_PDFTOTEXT}"
    KORVEL_CUPS_SERVERBIN="${KORVEL_CUPS_SERVERBIN}"
    KORVEL_CUPS_DATADIR="${KORVEL_CUPS_DATADIR}"
    # Each print runs in a job of the program's own, started again as a print job.
    KORVEL_PROGRAM="$<TARGET_FILE:${KORVEL_PROGRAM_UNDER_TEST}>"
)
add_dependencies(tst_printing ${KORVEL_PROGRAM_UNDER_TEST})
# Once more as a user without privileges, as most people run it (only differs when run as root).
korvel_add_platform_test(tst_printing.offscreen.unprivileged offscreen tst_printing
    AS nobody)
