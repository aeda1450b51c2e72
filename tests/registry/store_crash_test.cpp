// The store survives a crash at any moment: a child saves over and over
// while the parent kills it with SIGKILL; after every kill the store on
// disk loads every device, all from one and the same save.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "registry/paramset_store.h"
#include "tests/registry/test_family_env.h"

namespace {

constexpr int DEVICES = 60;
constexpr int KILLS = 40;

class StoreCrash : public StoreEnv {};

// Generations of the child number n are n * 100000 + 1, + 2, ...; the
// child reports its first complete save on `ready`.
[[noreturn]] void save_forever(int n, int ready) {
  for (int i = 1; i <= DEVICES; i++) add_store_test_device(28, i);
  for (int generation = n * 100000 + 1;; generation++) {
    for (device* d = device_list; d; d = d->next) {
      as_store_test(d)->number = generation;
      // Lengths that change from save to save.
      as_store_test(d)->label.assign(static_cast<size_t>(generation % 700), 'L');
    }
    save_current_paramsets(SAVE_COPY_ALWAYS);
    if (ready >= 0) {
      (void)!write(ready, "s", 1);
      close(ready);
      ready = -1;
    }
  }
}

TEST_F(StoreCrash, KilledWhileSavingLeavesALoadableStore) {
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> wait_us(0, 20000);
  for (int kill_no = 0; kill_no < KILLS; kill_no++) {
    SCOPED_TRACE(kill_no);
    clear_device_list();
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(ready[0]);
      save_forever(kill_no + 1, ready[1]);
    }
    close(ready[1]);
    pollfd p{ready[0], POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 20000), 1) << "the child did not save";
    close(ready[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(wait_us(rng)));
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));

    // Every store file on disk is whole: its EOF line and every device header.
    for (const std::string& f : {tmp_file(), root_file(), bak_file()}) {
      if (!exists(f)) continue;
      SCOPED_TRACE(f);
      const std::string text = read(f);
      EXPECT_EQ(text.substr(text.size() >= 5 ? text.size() - 5 : 0), "\nEOF\n");
      size_t headers = 0;
      for (size_t at = text.find("\n28 "); at != std::string::npos; at = text.find("\n28 ", at + 1))
        headers++;
      EXPECT_EQ(headers, static_cast<size_t>(DEVICES));
    }

    clear_device_list();
    load_current_paramsets();
    int count = 0, generation = -1;
    bool one_save = true;
    for (device* d = device_list; d; d = d->next) {
      count++;
      const int g = as_store_test(d)->number;
      if (generation < 0) generation = g;
      one_save = one_save && g == generation &&
                 as_store_test(d)->label.size() == static_cast<size_t>(g % 700);
    }
    EXPECT_EQ(count, DEVICES);
    EXPECT_TRUE(one_save);
    EXPECT_GT(generation, (kill_no + 1) * 100000) << "a save of the killed child";
  }
}

}  // namespace
