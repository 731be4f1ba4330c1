"""A web front: Flask has no Rust equivalent, so this stays in Python."""
from flask import Flask

from pricing import total

app = Flask(__name__)


@app.route("/total")
def total_view():
    return {"total": total([1.0], [1])}
