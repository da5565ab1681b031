#pragma once
// A catalogue on a temporary data folder whose cache is filled by name.
#include <gtest/gtest.h>

#include <string>

#include "catalog/catalogue.hpp"
#include "catalog_fixture.hpp"

namespace kestrin::catalog {

class CacheStatsTest : public ::testing::Test {
 protected:
  testing::DataFolder data;
  Catalogue catalogue{data.text()};

  void put(const std::string& relative, size_t size) { data.folder().write("data/cache/" + relative, std::string(size, 'x')); }
};

}  // namespace kestrin::catalog
