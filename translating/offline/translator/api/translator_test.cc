#include "translating/offline/translator/api/translator.h"
