const el = <div className="x">{y}</div>;
module.exports = { el };
