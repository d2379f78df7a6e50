// The main window's page; its tabs are built on the shared modules of src/lib.

export function Main() {
  return (
    <main className="main-placeholder">
      <h1>Tessarine</h1>
      <p>Read • Understand • Remember</p>
    </main>
  );
}
