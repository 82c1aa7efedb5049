# The manual, built by Sphinx with warnings as errors:
#
#   PYTHONPATH=build/python sphinx-build -W --keep-going -b html docs build/docs
#
# The API pages import the module from the build tree named on PYTHONPATH.
project = "tavok"
copyright = "the tavok authors, MIT licence"
extensions = ["myst_parser", "sphinx.ext.autodoc", "sphinx.ext.napoleon"]
source_suffix = {".md": "markdown"}
exclude_patterns = ["_build"]
myst_heading_anchors = 3
html_theme = "alabaster"
html_static_path = []
autodoc_member_order = "bysource"
napoleon_numpy_docstring = True
napoleon_google_docstring = False
