// The bundled demo database: a small SQL Server 2000 data file composed page by page,
// with two tables of varied column types, an identity column and a primary key, one
// deleted row left behind a zeroed slot and one row whose variable columns are damaged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace demodb {

struct Customer {
  int32_t id;
  const char16_t* name;   // nvarchar(40)
  const char* city;       // varchar(30), nullptr = NULL
  int year, month, day, hour, minute, second;
  int64_t balance_cents;  // money, in hundredths
};

struct Product {
  int32_t id;
  const char* name;       // varchar(40)
  int64_t price_cents;    // decimal(10,2)
  bool in_stock;          // bit
  int16_t quantity;       // smallint
  double weight;          // float
};

// The live rows of each table, in page order.
const std::vector<Customer>& DemoCustomers();
const std::vector<Product>& DemoProducts();
// The customer row that was deleted (still on its page) and the one that is damaged.
const Customer& DemoDeletedCustomer();
const Customer& DemoDamagedCustomer();

// The whole file.
std::vector<uint8_t> BuildDemoDatabase();

// Writes the file; false (with errno set) when it cannot be written.
bool WriteDemoDatabase(const std::string& path);

}  // namespace demodb
