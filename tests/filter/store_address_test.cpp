#include "store_address.h"

#include <gtest/gtest.h>

namespace {

struct AddressCase {
    const char* text;
    std::optional<StoreAddress> address;
};

TEST(StoreAddress, ReadsRedisHostAndPortAndNothingElse) {
    const AddressCase cases[] = {
        {"redis://127.0.0.1:6379", StoreAddress{"127.0.0.1", 6379}},
        {"redis://cache-1.farm.example:7000", StoreAddress{"cache-1.farm.example", 7000}},
        {"REDIS://Cache:1", StoreAddress{"Cache", 1}},
        {"redis://[::1]:6379", StoreAddress{"::1", 6379}},
        {"redis://[fe80::1%eth0]:6379", std::nullopt},  // no zones
        {"redis://host:65535", StoreAddress{"host", 65535}},

        {"", std::nullopt},
        {"127.0.0.1:6379", std::nullopt},
        {"rediss://host:6379", std::nullopt},  // TLS is not spoken
        {"http://host:6379", std::nullopt},
        {"redis://", std::nullopt},
        {"redis://host", std::nullopt},
        {"redis://host:", std::nullopt},
        {"redis://:6379", std::nullopt},
        {"redis://host:0", std::nullopt},
        {"redis://host:65536", std::nullopt},
        {"redis://host:123456", std::nullopt},
        {"redis://host:-1", std::nullopt},
        {"redis://host:6379/0", std::nullopt},
        {"redis://host:6379 ", std::nullopt},
        {"redis://user:secret@host:6379", std::nullopt},
        {"redis://ho st:6379", std::nullopt},
        {"redis://::1:6379", std::nullopt},
        {"redis://[::1]", std::nullopt},
        {"redis://[::1]6379", std::nullopt},
        {"redis://[]:6379", std::nullopt},
        {"redis://[1.2.3.4]:6379", std::nullopt},
        {"redis://[::1:6379", std::nullopt},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StoreAddress::Parse(c.text), c.address);
    }
}

}  // namespace
