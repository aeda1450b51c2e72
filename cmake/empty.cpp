// Placeholder so that a subsystem library without sources still builds.
namespace { [[maybe_unused]] int qov_empty_unit = 0; }
