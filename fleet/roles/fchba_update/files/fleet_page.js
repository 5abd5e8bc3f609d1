(function () {
  var table = document.getElementById("hosts");
  var filter = document.getElementById("outcome-filter");
  if (!table || !filter) { return; }
  var body = table.tBodies[0];
  filter.hidden = false;
  filter.addEventListener("change", function () {
    var wanted = filter.value;
    Array.prototype.forEach.call(body.rows, function (row) {
      row.hidden = wanted !== "" && row.getAttribute("data-outcome") !== wanted;
    });
  });
  Array.prototype.forEach.call(table.tHead.rows[0].cells, function (cell, column) {
    cell.setAttribute("data-sort", "");
    cell.title = "sort";
    cell.addEventListener("click", function () {
      var down = cell.getAttribute("data-sort") !== "up";
      cell.setAttribute("data-sort", down ? "up" : "down");
      var rows = Array.prototype.slice.call(body.rows);
      rows.sort(function (a, b) {
        var x = a.cells[column].textContent, y = b.cells[column].textContent;
        var order = x.localeCompare(y, undefined, {numeric: true});
        return down ? order : -order;
      });
      rows.forEach(function (row) { body.appendChild(row); });
    });
  });
})();
