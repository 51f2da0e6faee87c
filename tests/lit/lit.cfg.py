import os
import re
import lit.formats

config.name = "k470"
config.test_format = lit.formats.ShTest(execute_external=True)
config.suffixes = [".test", ".asm"]
config.excludes = ["Inputs", "lit.cfg.py", "lit.site.cfg.py.in"]
config.test_source_root = os.path.dirname(__file__)
config.test_exec_root = os.path.join(os.path.dirname(config.test_bin), "lit-out")

path = os.pathsep.join([config.kit_bin, config.test_bin, config.llvm_bin,
                        config.environment.get("PATH", os.environ.get("PATH", ""))])
config.environment["PATH"] = path
# Tools print no banner unless a test asks for it.
config.environment["COPYRIGHT"] = "QUORVAN"
# Objects carry a fixed date and host name, so they can be compared byte for byte.
config.environment["VLX_QUORVAN"] = " "
for var in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "TMPDIR"):
    if var in os.environ:
        config.environment[var] = os.environ[var]
config.substitutions.append(("%kit", os.path.dirname(config.kit_bin)))
config.substitutions.append(("%S_root", config.k470_src_root))

# Files of the kit present in this build, as features ("kit-bin-quib",
# "kit-etc-e0r88349.dsc", "kit-include-K470INC.H"): a test that needs a
# program or data file that another part of the kit delivers says so with
# REQUIRES.
for sub in ("bin", "etc", "include", "lib"):
    folder = os.path.join(os.path.dirname(config.kit_bin), sub)
    if os.path.isdir(folder):
        for name in os.listdir(folder):
            config.available_features.add("kit-%s-%s" % (sub, name))

# Parts of the linker and the locator that arrive after their front ends, as
# features, found by the routine that does the work: "link-describe" (the
# linker reads the description), "locate-srec" (the locator writes S
# records), "locate-output" (it opens its output and runs pass 2),
# "locate-map" (it writes the locate map's symbols).
def source_text(folder):
    text = ""
    path = os.path.join(config.k470_src_root, "toolchain", folder)
    if os.path.isdir(path):
        for name in sorted(os.listdir(path)):
            if name.endswith(".cpp"):
                with open(os.path.join(path, name), errors="replace") as source:
                    text += source.read()
    return text

link_text = source_text("link")
locate_text = source_text("locate")
for feature, text, routine in (("link-describe", link_text, "ld_check_description"),
                               ("locate-srec", locate_text, "loc_srec_data"),
                               ("locate-output", locate_text, "loc_open_output"),
                               ("locate-map", locate_text, "loc_write_map_symbols")):
    # A definition: the name, its parameters and the opening brace.
    if re.search(r"\b%s\([^;{]*\)\s*\{" % routine, text):
        config.available_features.add(feature)
