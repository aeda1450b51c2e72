// Where the classified telegrams go.
#include "enocean/esp_receive.h"

esp_receivers esp_family_receivers() { return {process_enocean_received, process_dali_esp_received}; }

esp_receivers esp_telegram_receivers = esp_family_receivers();
