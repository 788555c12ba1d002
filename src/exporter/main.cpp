// main.cpp -- tolvimark-exporter, the Prometheus multi-target exporter.
#include "exporter/server.h"

int main(int argc, char** argv) {
  return exporter::RunExporter(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
