// Store and description figures for 1,000 devices of the test family: save
// and load of the paramset store, the listDevices answer and the paramset
// descriptions.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "daemon/families.h"
#include "core/daemon.h"
#include "core/ini_file.h"
#include "registry/binrpc.h"
#include "registry/descriptions.h"
#include "registry/device.h"
#include "registry/paramset_store.h"
#include "registry/rpc_server.h"
#include "tests/registry/test_family_store.h"

namespace {

// Fills the global device list with synthetic devices and times saving, loading, listing and
// describing them, each as an average over repeated runs. Everything works on a temporary
// directory that serves as system root and as rootdir. The order of the steps matters: the load
// empties the list before reading, so it needs what the saves wrote, and the RPC timings after it
// work on the devices it left in device_list.
constexpr int DEVICES = 1000;

using clock_type = std::chrono::steady_clock;

// f is called directly, so whatever setup it does itself is part of the average.
template <typename F>
double ms_per_run(int runs, F&& f) {
  const auto start = clock_type::now();
  for (int i = 0; i < runs; i++) f();
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count() / runs;
}

// Takes the head again and again, so the loop ends only because internal_delete_device unlinks the
// device it is given.
void clear_list() {
  while (device_list) internal_delete_device(device_list->type, device_list->serial);
}

void make_devices() {
  for (int i = 0; i < DEVICES; i++) {
    // Even i gives type 90 and odd i type 28, each with serials 1 to 500: i = 0 and 1 both get
    // serial 1, i = 998 and 999 serial 500. Type and serial together stay unique.
    device* d = add_store_test_device(i % 2 ? 28 : 90, 1 + i / 2);
    d->base = "HM-RC-19";
    d->_sync_paramsets(d, 99, 0);
    as_store_test(d)->label = "device label " + std::to_string(i);
  }
}

}  // namespace

int main() {
  install_families();
  // mkdtemp writes the final name into its argument, so this has to be a writable array.
  char tmpl[] = "/tmp/qovd_bench_XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string base = tmpl;
  std::filesystem::create_directories(base + "/sys/tmp");
  std::filesystem::create_directories(base + "/root");
  setenv("QOVD_SYSROOT", (base + "/sys").c_str(), 1);
  rootdir = base + "/root/";
  working = 1;
  currentfd = -1;  // answers are built and dropped
  paramset_add_device = store_test_factory;

  make_devices();
  const double save_tmp = ms_per_run(20, [] { save_current_paramsets(0); });
  const double save_copy = ms_per_run(20, [] { save_current_paramsets(SAVE_COPY_ALWAYS); });
  const auto store_size = std::filesystem::file_size(rootdir + "qovd.ps");
  // The list is emptied inside the timed function, so the figure includes deleting the devices of
  // the run before.
  const double load = ms_per_run(20, [] {
    clear_list();
    load_current_paramsets();
  });
  int loaded = 0;
  for (const device* d = device_list; d; d = d->next) loaded++;

  const double list = ms_per_run(50, [] { process_listDevices("bench"); });
  // Builds the descriptions once more outside the timing, to read their size before free_rpc drops
  // them.
  init_rpc(0);
  for (device* d = device_list; d; d = d->next) generate_devicedescription(d, 99);
  const uint32_t list_size = rpc_length();
  free_rpc();

  int calls = 0;
  const double describe = ms_per_run(5, [&] {
    for (device* d = device_list; d; d = d->next) {
      process_getParamsetDescription(d, 0, "MASTER");
      process_getParamsetDescription(d, 1, "VALUES");
      calls += 2;
    }
  });
  const double values = ms_per_run(5, [&] {
    for (device* d = device_list; d; d = d->next) process_getParamset(d, 1, "VALUES");
  });

  std::printf("bench_store: %d devices (%d loaded back), store file %ju bytes\n", DEVICES, loaded,
              static_cast<uintmax_t>(store_size));
  std::printf("  save (/tmp file only)          %8.2f ms\n", save_tmp);
  std::printf("  save with root copy            %8.2f ms\n", save_copy);
  std::printf("  load                           %8.2f ms\n", load);
  std::printf("  listDevices answer (%u bytes)  %8.2f ms\n", list_size, list);
  // One pass makes two calls per device, so 4 ms per pass gives 4 * 1000 / 2000 = 2 us per call.
  // The divisor is DEVICES, so the figure presumes that as many were loaded back.
  std::printf("  getParamsetDescription         %8.2f us per call\n",
              describe * 1000.0 / (2.0 * DEVICES));
  std::printf("  getParamset VALUES             %8.2f us per call\n", values * 1000.0 / DEVICES);

  clear_list();
  std::error_code ec;
  std::filesystem::remove_all(base, ec);
  return 0;
}
