# Read by CPack before it installs and packs (CPACK_PROJECT_CONFIG_FILE).
# Stripping the Windows executable writes its PE header again, with the time
# in SOURCE_DATE_EPOCH or else the current time: it gets the last commit's.
set(ENV{SOURCE_DATE_EPOCH} ${CPACK_LINESUBST_SOURCE_DATE_EPOCH})
