// The drawer windows' print button: the paper prints as the browser prints the page.
document.addEventListener('click', (e) => {
  if (e.target.closest('[data-print]')) window.print();
});
