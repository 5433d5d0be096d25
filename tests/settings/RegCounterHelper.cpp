// vx_reg_counter_helper COUNT: adds 1 to the log key's "LastNumb" COUNT
// times, each a locked read-modify-write through a cache that keeps the
// lock, as the log writer numbers its entries. Exit status 1 on a failure.
#include <unistd.h>

#include <cstdlib>

#include "settings/RegCache.h"

int main(int argc, char** argv) {
    const int nCount = argc > 1 ? std::atoi(argv[1]) : 0;
    for (int i = 0; i < nCount; ++i) {
        CRegCache cache;
        cache.Open(HKEY_CURRENT_USER, "Software\\Zarvelle\\Vocaryx\\Log_", TRUE, TRUE);
        RegValue value;
        value.dwValue = 0;
        cache.Get("LastNumb", &value);
        // Widens the gap between read and write-back, so that an unlocked
        // gap would lose increments reliably.
        ::usleep(200);
        cache.Set("LastNumb", REG_DWORD, value.dwValue + 1, "");
        cache.Flush();
        if (cache.TakeError()) return 1;
    }
    return 0;
}
