export const App = () => <Card title={"t"} />;
