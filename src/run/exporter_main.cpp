// exporter_main.cpp -- tolvimark-exporter, the Prometheus multi-target
// exporter: the exporter's server, each probe one run of the sensor.
#include "exporter/server.h"
#include "run/run.h"

int main(int argc, char** argv) {
  return tolvimark::exporter::RunExporter(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc),
                                          tolvimark::Run);
}
