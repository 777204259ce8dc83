// Registers the migration's start-up component when the program starts. Kept
// apart so that only programs that link the library whole run the migration.
#include "toolkit/core/zrv_component_container.h"
#include "toolkit/migration/zrv_translate_legacy_migration.h"

ZRV_REGISTER_COMPONENT_REGISTRANT(ZRVTranslateLegacyDataMigration);
